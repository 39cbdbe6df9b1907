// Resource and control ids of KelAgent's farm manager and password dialogs.
// The tests find the dialogs' controls by these ids, so they are fixed once
// given. OK and Cancel are IDOK and IDCANCEL, so that Enter and Escape press them.
#pragma once

// The dialogs' control places (RCDATA text)
#define IDR_FARM_LAYOUT 150
#define IDR_REPWD_LAYOUT 151

// The farm manager
#define IDC_FARM_HEADER 1701        // NxHeaderPanel1
#define IDC_FARM_CLOSE 1702         // sbtnClose
#define IDC_FARM_CONTAINER 1703     // FarmContainer
#define IDC_FARM_LABEL1 1711        // NxLabel1 .. NxLabel10 follow in order
#define IDC_FARM_LABEL2 1712
#define IDC_FARM_LABEL3 1713
#define IDC_FARM_LABEL4 1714
#define IDC_FARM_LABEL5 1715
#define IDC_FARM_LABEL6 1716
#define IDC_FARM_LABEL7 1717
#define IDC_FARM_LABEL8 1718
#define IDC_FARM_LABEL9 1719
#define IDC_FARM_LABEL10 1720
#define IDC_FARM_NAME 1721          // edtFarmName
#define IDC_FARM_URL 1722           // edtFarmURL
#define IDC_FARM_AUTHTYPE 1723      // cmbAuthType
#define IDC_FARM_TEST 1724          // btnTestConnect
#define IDC_FARM_STATUS 1725        // imgFarmStat; its window text is the status number
#define IDC_FARM_LB_USER 1726       // lbUserName
#define IDC_FARM_USER 1727          // edtFarmUser
#define IDC_FARM_LB_PASSWORD 1728   // lbPassword
#define IDC_FARM_PASSWORD 1729      // edtFarmPassword
#define IDC_FARM_REPWD 1730         // btnRePWD
#define IDC_FARM_PROXYTYPE 1731     // cmbProxyType
#define IDC_FARM_PROXYADDRESS 1732  // edtProxyAddress
#define IDC_FARM_PROXYPORT 1733     // edtProxyPort
#define IDC_FARM_PROXYUSER 1734     // edtProxyUser
#define IDC_FARM_PROXYPWD 1735      // edtProxyPwd
#define IDC_FARM_NEW 1736           // btnNew
#define IDC_FARM_DELETE 1737        // btnDelete
#define IDC_FARM_RADIO_FIRST 1800   // the radio button of farm n is IDC_FARM_RADIO_FIRST + n

// The password change
#define IDC_REPWD_HEADER 1901       // pnlRePwd
#define IDC_REPWD_TOP 1902          // Panel1
#define IDC_REPWD_INFO 1903         // lbRePwdInfo
#define IDC_REPWD_POLICY 1904       // lbPolicy
#define IDC_REPWD_IMAGE 1905
#define IDC_REPWD_LB_USER 1906      // lbUser
#define IDC_REPWD_USER 1907         // edUser
#define IDC_REPWD_LB_OLD 1908       // lbOldPwd
#define IDC_REPWD_OLD 1909          // edOldPwd
#define IDC_REPWD_LB_NEW1 1910      // lbNewPwd1
#define IDC_REPWD_NEW1 1911         // edNewPwd1
#define IDC_REPWD_LB_NEW2 1912      // lbNewPwd2
#define IDC_REPWD_NEW2 1913         // edNewPwd2
